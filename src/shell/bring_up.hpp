#pragma once

namespace vesk {

// Gives the application its Dock icon and brings it in front of the others, as
// showing one of its windows does.
void bringUp();

}  // namespace vesk
