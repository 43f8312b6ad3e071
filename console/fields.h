// Typed fields and forms on top of the line editor.
#pragma once
#include <cstdint>

#include "console/field_types.h"

namespace console {

struct Field;
// Returns nonzero to accept the value just converted into *value.
using FieldCheck = int (*)(void* value, int width, const Field* field);

// One field of a form. type is a data type code (field_types.h); a negative code means the
// same type, but an empty entry is accepted and leaves the value unchanged.
struct Field {
    int row = 1;     // 1-based
    int column = 1;  // 1-based
    int width = 0;
    int type = kTypeText;
    void* value = nullptr;
    const char* const* choices = nullptr;  // multiple-choice fields: texts ending with null
    FieldCheck check = nullptr;            // other fields: optional
    uint32_t flags = 0;                    // editor flags, merged with those of each call
    int maxWidth = 0;  // choice fields: cut to this many cells (0: as wide as the longest)
};

// A text to print at its place (width 0, fill space).
struct Label {
    int row;
    int column;
    const char* text;  // null ends the list
    uint32_t flags;
};

// Edits one field until its value is acceptable; returns the key that ended it. A type code
// the kit does not know shows "Illegal DataType code passed to AcceptField" in the error box
// and ends the process with status 0.
int AcceptField(Field* field, const char* terminators, uint32_t flags);
// Shows the stored value at the field's place (padded with "0" under kEditOverwrite's bit).
void ShowField(const Field* field, uint32_t flags);
void ShowFields(const Field* fields, int first, int last, uint32_t flags);
// Edits records first..last of a form from start; Down and Enter go to the next record, Up to
// the previous one; returns the key that ended the form.
int EditFields(Field* fields, int first, int last, int start, const char* terminators,
               uint32_t flags);
void PrintLabels(const Label* labels);

}  // namespace console
