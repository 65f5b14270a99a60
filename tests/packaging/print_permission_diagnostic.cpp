// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the permission line as the program would print it for the board, so that the install
// tests can see which rule an installed binary names.
#include <iostream>

#include "hid/permission_diagnostic.h"

int main() {
    std::cout << hid::PermissionDiagnostic({"/dev/hidraw7", 0x1784, 0x07d8}, "Permission denied")
              << '\n';
    return 0;
}
