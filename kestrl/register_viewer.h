// The register viewer screen: refreshes the table while the idle callback watches the keyboard,
// then handles the key that arrived, until Escape.
#pragma once

namespace kestrl {

void RegisterViewer(int firstRegister, int count);

}  // namespace kestrl
