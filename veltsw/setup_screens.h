// The setup file and the screens that edit the setup, and the opening of the link.
#pragma once
#include <string>

#include "fieldbus/link_types.h"

namespace veltsw {

// Reads the setup file (remembered as the startup file) and opens the link; a missing or
// short file is reported, the defaults are loaded and the Serial Port screen shown.
fieldbus::LinkHandle* LoadStartupSetup(const char* name);
// Asks, then stores the setup in the startup file.
void WriteStartupSetup();
// The "Serial Port" screen: a point-to-point Sy/Max link on the chosen port.
fieldbus::LinkHandle* ConfigurePort();
// The full "CONFIGURE THIS COMPUTER" form.
fieldbus::LinkHandle* EditLinkSetup();
// Opens the link the setup describes unless one is open, and applies the line settings.
fieldbus::LinkHandle* ConnectLink();
void ConfigureTerminal(int offerToSave);
void ConfigureViewer(int offerToSave);
// "Load from file": another setup file, then the full link form.
fieldbus::LinkHandle* LoadSetupFile();

// Reads a setup file into the state: 1 read, 0 short, -1 not found. Nothing changes unless
// 1 is returned.
int ReadSetupFile(const std::string& path);
// Writes the state's setup to path; false when it cannot be opened or written.
bool WriteSetupFile(const std::string& path, bool* opened);

}  // namespace veltsw
