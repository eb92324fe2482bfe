// Planted links on Windows: every link is followed. Creating a symbolic link takes a privilege
// that only administrators hold unless developer mode lets every user make them, and a link
// made that way is the machine's owners' decision; the files the program creates are still
// made with CREATE_NEW and never opened through a link (own_files_windows.cpp).
#include "engine/system/planted_links.h"

namespace velbrook {

PlantedLink FindPlantedLink(const std::wstring& /*path*/) { return {}; }

}  // namespace velbrook
