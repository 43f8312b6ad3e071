// The program: title screen, command-line keys, startup setup and the menu loop.
#pragma once
#include <string>

namespace platform {
class ConsoleDevice;
}

namespace veltsw {

// The menu bar's tree and the texts of the title screen.
extern const char* const kMenuTree[];
// Turns one command-line argument into the keys it stands for: "/D" is 127, "/E" Escape and
// "/R" Enter (either case); any other character, a lone slash included, is itself.
std::string ArgumentKeys(const char* argument);
void DrawTitleScreen();
// Runs the whole program on the device (null: the process's terminal); the exit status.
int RunVeltsw(platform::ConsoleDevice* device, int argc, const char* const* argv);

}  // namespace veltsw
