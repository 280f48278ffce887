/* A stand-in for the live desktop module and the web engine module, built three
   times (tests/CMakeLists.txt): with this build's stamp, with another build's and
   with none (STAMP undefined). It opens no display; it counts how often it was
   asked to. */
int vesk_live_stand_in_opened = 0;

#ifdef STAMP
const char* vesk_live_stamp(void) { return STAMP; }
const char* vesk_live_web_stamp(void) { return STAMP; }
#endif

int vesk_live_open(void) {
  ++vesk_live_stand_in_opened;
  return 1;
}
