#include "korvestan.h"

int main()
{
    MainWindow();
    UserInst();
    for (;;) Pause();  // ends the program on Esc
}
