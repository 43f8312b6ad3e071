// VELTSW: the configuration utility of the VELT2 module.
#include "veltsw/main_menu.h"

int main(int argc, char** argv) {
    return veltsw::RunVeltsw(nullptr, argc, argv);
}
