// The module parameter editor, offline (the offline memory) and online (the module's
// registers, written as they change), and the offline menu functions.
#pragma once
#include <cstdint>

#include "veltsw/parameters.h"

namespace veltsw {

// The editor's state, process-wide because the online idle callback gets no argument.
struct EditorState {
    int column = 0;  // 0 port 1, 1 port 2
    int field = 0;
    bool online = false;
    bool exit = false;
    bool reconfigure = false;
    bool haveRead = false;      // online: the module's values have arrived since it was identified
    uint8_t changeMap[9] = {};  // bit n: register 8035 + n must be written
    ParameterBlock work = {};
    int spinner = 0;
};
EditorState& Editor();

// Handles one key of the editor (both modes).
void EditorKey(int key);
// The number of fields of a column for the module type.
int FieldCount(int type, int column);
bool ChangePending(int word);

void OfflineEditor();
void OnlineEditor();
void ChooseModuleType();
void LoadVltFile();
void SaveVltFile();
// 1 on success.
int SendMemory();
int FetchMemory();

}  // namespace veltsw
