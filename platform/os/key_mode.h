#pragma once

#include <termios.h>
#include <unistd.h>

namespace korvestan {

// The terminal as the PC's keyboard: every byte at once, no echo, no line editing,
// Ctrl+C and Ctrl+Z as keys 3 and 26 rather than signals, all eight bits kept.
// Output post-processing stays as the terminal's user set it.
inline termios key_mode_of(termios settings)
{
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// A program that leads its own session (started by ssh -t, or by tmux's exec, with no
// shell between) is in a process group that the kernel never stops: a stop request
// (SIGTSTP) is dropped, and nothing would continue it. Handing the terminal back for
// it would leave the program running on, unseen, under echoed keys.
inline bool leads_own_session() { return ::getsid(0) == ::getpid(); }

}  // namespace korvestan
