/*
 * Keeps cookies and site data in a WebKitGTK data manager and offers them through completions. An
 * asynchronous call moves its completion to the heap with carry() and sends it along as user data;
 * the matching finish callback gets it back with take(), ends the engine's operation and then runs
 * it. The web context built on the same manager is what web views are made in, so they share this
 * store's cookies and data. Cookies are converted at the border by toCookie and toSoupCookie.
 */
#include "live/web/live_data_store.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/live_web_entry_points.hpp"
#include "live/web/page_relay.hpp"

namespace vesk::live {
namespace {

// A completion carried through a GIO callback; deleted when it has run.
template <typename Fn>
gpointer carry(Fn fn) {
  return new Fn(std::move(fn));
}

// The cast back from a plain pointer is unchecked: the type named here must be the very one given
// to carry(), which is why both sides use the aliases Done and GotCookies.
template <typename Fn>
std::unique_ptr<Fn> take(gpointer data) {
  return std::unique_ptr<Fn>(static_cast<Fn*>(data));
}

using Done = std::function<void()>;
using GotCookies = std::function<void(std::vector<HTTPCookie>)>;

// Ends a change of the cookie jar with the engine's finish call of it.
template <gboolean (*Finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
void finishChange(GObject* source, GAsyncResult* result, gpointer data) {
  auto done = take<Done>(data);
  // No error is asked for, so the completion learns that the change has ended, not how. The test
  // after it allows a caller to pass an empty function.
  Finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  if (*done) (*done)();
}

void finishClear(GObject* source, GAsyncResult* result, gpointer data) {
  auto done = take<Done>(data);
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  if (*done) (*done)();
}

void finishGetAll(GObject* source, GAsyncResult* result, gpointer data) {
  auto got = take<GotCookies>(data);
  // A failure gives a null list, and the completion then receives an empty vector.
  GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  std::vector<HTTPCookie> cookies;
  for (GList* item = list; item; item = item->next) cookies.push_back(toCookie(static_cast<SoupCookie*>(item->data)));
  // The finish call hands over the list and its cookies, so both are freed here once the values
  // have been copied.
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  if (*got) (*got)(std::move(cookies));
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string text(const char* value) { return value ? value : ""; }

}  // namespace

HTTPCookie toCookie(SoupCookie* cookie) {
  HTTPCookie made;
  made.name = text(soup_cookie_get_name(cookie));
  made.value = text(soup_cookie_get_value(cookie));
  made.domain = text(soup_cookie_get_domain(cookie));
  made.path = text(soup_cookie_get_path(cookie));
  made.secure = soup_cookie_get_secure(cookie);
  made.httpOnly = soup_cookie_get_http_only(cookie);
  // Two values stand for the engine's policies: strict stays strict, and anything else, a cookie
  // marked none included, reads as lax.
  made.sameSite = soup_cookie_get_same_site_policy(cookie) == SOUP_SAME_SITE_POLICY_STRICT
                      ? HTTPCookie::SameSite::strict
                      : HTTPCookie::SameSite::lax;
  // The date is kept in seconds since the Unix epoch. A cookie without one lasts for the session,
  // which discard records.
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
    made.expiresDate = static_cast<double>(g_date_time_to_unix(expires));
  } else {
    made.discard = true;
  }
  return made;
}

// The caller owns the result and frees it with soup_cookie_free. The maximum age of -1 makes a
// session cookie; a date is added below when there is one and discard is not set.
SoupCookie* toSoupCookie(const HTTPCookie& cookie) {
  SoupCookie* made =
      soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1);
  soup_cookie_set_secure(made, cookie.secure);
  soup_cookie_set_http_only(made, cookie.httpOnly);
  soup_cookie_set_same_site_policy(
      made, cookie.sameSite == HTTPCookie::SameSite::strict ? SOUP_SAME_SITE_POLICY_STRICT : SOUP_SAME_SITE_POLICY_LAX);
  if (cookie.expiresDate && !cookie.discard) {
    GDateTime* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(*cookie.expiresDate));
    soup_cookie_set_expires(made, expires);
    // The cookie holds the date by itself, so the reference made here is given back.
    g_date_time_unref(expires);
  }
  return made;
}

// Data goes to disk when persistence is asked for and both folders are given; otherwise the
// manager keeps it in memory.
LiveDataStore::LiveDataStore(bool persistent, const char* dataFolder, const char* cacheFolder) {
  if (persistent && dataFolder && cacheFolder) {
    manager_ = webkit_website_data_manager_new("base-data-directory", dataFolder, "base-cache-directory", cacheFolder,
                                               nullptr);
  } else {
    manager_ = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(manager_);
  // The engine's web processes run in its sandbox. A container may not let the
  // sandbox start; tests then switch it off with the engine's own documented
  // variable (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS), never the application.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // The page's bridge and its sender come through the extension (page_relay.hpp).
  std::filesystem::path relay = relayExtensionFolder();
  // An empty path means no extension folder was found, and the context is left without one.
  if (!relay.empty()) webkit_web_context_set_web_extensions_directory(context_, relay.c_str());
  if (persistent && dataFolder) {
    std::filesystem::path jar = std::filesystem::path(dataFolder) / "cookies.sqlite";
    // The error-code form keeps a folder that cannot be made from throwing out of the constructor.
    std::error_code ignored;
    std::filesystem::create_directories(dataFolder, ignored);
    // The engine keeps cookies in memory unless it is given a file, even when the data manager
    // itself has folders.
    webkit_cookie_manager_set_persistent_storage(cookies(), jar.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
}

LiveDataStore::~LiveDataStore() {
  g_object_unref(context_);
  g_object_unref(manager_);
}

// Borrowed from the data manager, so callers do not release it.
WebKitCookieManager* LiveDataStore::cookies() const { return webkit_website_data_manager_get_cookie_manager(manager_); }

void LiveDataStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
  webkit_cookie_manager_get_all_cookies(cookies(), nullptr, finishGetAll, carry(GotCookies(std::move(completion))));
}

void LiveDataStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  // The engine's cookie is made for this one call and freed once the operation has been started;
  // the completion runs later from finishChange.
  SoupCookie* made = toSoupCookie(cookie);
  webkit_cookie_manager_add_cookie(cookies(), made, nullptr, finishChange<webkit_cookie_manager_add_cookie_finish>,
                                   carry(Done(std::move(completion))));
  soup_cookie_free(made);
}

void LiveDataStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  SoupCookie* made = toSoupCookie(cookie);
  webkit_cookie_manager_delete_cookie(cookies(), made, nullptr,
                                      finishChange<webkit_cookie_manager_delete_cookie_finish>,
                                      carry(Done(std::move(completion))));
  soup_cookie_free(made);
}

void LiveDataStore::removeAllData(std::function<void()> completion) {
  // A time span of 0 means data of any age, not just recent data.
  webkit_website_data_manager_clear(manager_, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, finishClear,
                                    carry(Done(std::move(completion))));
}

}  // namespace vesk::live

// Returns a new object that the caller has to delete.
extern "C" __attribute__((visibility("default"))) vesk::DataStoreEngine* vesk_live_make_data_store_engine(
    bool persistent, const char* dataFolder, const char* cacheFolder) {
  return new vesk::live::LiveDataStore(persistent, dataFolder, cacheFolder);
}
