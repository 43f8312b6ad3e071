/*
 * Sends the text screen to a file or printer and deletes files picked by extension. The F1 handler
 * runs PrintScreen, which asks for an output name, opens it and passes the stream to
 * WriteScreenImage, which reads the console's shadow cell by cell. DeleteConfigFile is a separate
 * dialog that shares no state with the printing.
 */
#include "veltsw/print_screen.h"

#include <string>

#include "console/console.h"
#include "platform/directory.h"
#include "platform/print_device.h"
#include "veltsw/show_error.h"

namespace veltsw {

bool WriteScreenImage(std::FILE* out) {
    // The characters go out as the shadow holds them (code page 437): a printer gets the
    // bytes it was always sent, frames included.
    char line[2 * console::kVisibleCols + 3];
    for (int row = 1; row <= console::kScreenRows; ++row) {
        int n = 0;
        for (int col = 1; col <= console::kVisibleCols; ++col) {
            const unsigned char c = console::ShadowChar(row, col);
            // Control bytes and 0x7F could move the printer or break the row, so they become dots:
            // 0x0A prints as '.', while 0xC4 passes unchanged.
            line[n++] = c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
        }
        // With no line feed yet, the underscores overprint the same paper line. A full line is 80
        // + 1 + 80 + 1 = 162 bytes, and the buffer has 163.
        line[n++] = '\r';
        for (int col = 1; col <= console::kVisibleCols; ++col) {
            const int style = console::ShadowStyle(row, col);
            line[n++] =
                style != console::kStyleNormal && style != console::kStyleBright ? '_' : ' ';
        }
        line[n++] = '\n';
        if (std::fwrite(line, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            return false;
    }
    return std::fputc('\f', out) != EOF;
}

void PrintScreen() {
    console::Window* w = console::OpenWindow(10, 20, 13, 58, "PRINT SCREEN");
    console::PrintAt("Output file:", 11, 22, 0, ' ', 0);
    // Paths here are case-sensitive and may hold "/" and "-": the name is kept as typed.
    static char name[35] = "LPT1:";
    const char ends[] = {console::kKeyEnter, console::kKeyEscape, 0};
    for (;;) {
        const int key = console::EditLine(name, 12, 22, 34, '_', "A-Za-z0-9$.\\_~:/-", ends,
                                          console::kEditKeepText | console::kEditReplaceFirst);
        name[34] = '\0';
        if (key == console::kKeyEscape) {
            console::CloseWindow(&w);
            return;
        }
        const std::string path = platform::ResolvePrinterName(name);
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (out == nullptr) {
            ShowErrorFormat("Can't open file \"%s\" for write.", name);
            continue;
        }
        // The dialog is closed before the shadow is read, so that it is not part of the image.
        console::CloseWindow(&w);
        const bool written = WriteScreenImage(out);
        // fclose is tested first so that the stream is closed even after a failed write, and a
        // failed flush is reported too.
        if (std::fclose(out) != 0 || !written)
            ShowErrorFormat("Can't open file \"%s\" for write.", name);
        return;
    }
}

void PrintScreenKey(int, int) {
    PrintScreen();
}

void DeleteConfigFile(const char* extension, const char* title) {
    console::Window* w = console::OpenWindow(10, 20, 12, 60, title);
    console::PrintAt("File to delete:", 11, 22, 0, ' ', 0);
    const std::string pattern = std::string("*") + extension;
    std::string chosen;
    // The chooser returns after each deletion, failed or not, until it gives zero. With extension
    // ".STP", the choice PLANT becomes PLANT.STP.
    while (console::ChooseFile(11, 38, pattern.c_str(), &chosen, 1)) {
        const std::string name = platform::FindNameIgnoringCase(".", chosen + extension);
        if (!platform::RemoveFile(name))
            ShowErrorFormat("Can't find file \"%s\"", (chosen + extension).c_str());
    }
    console::CloseWindow(&w);
}

}  // namespace veltsw
