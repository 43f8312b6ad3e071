// The console text kit: everything a console program draws and reads with.
#pragma once
#include "console/charset.h"
#include "console/field_types.h"
#include "console/fields.h"
#include "console/file_chooser.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/menu.h"
#include "console/screen.h"
#include "console/window.h"
