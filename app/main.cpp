#include <QApplication>

#include "HIDDLLInterface.h"
#include "MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainForm form(HIDDLLInterface::Library());
    form.show();
    return app.exec();
}
