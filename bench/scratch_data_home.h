#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A benchmark that starts the program on a window or a terminal without a drawing file
// would leave a drawing in the data folder of whoever runs it: the program, and every
// process started from here, keeps its drawings in a folder of the benchmark's own,
// removed when the benchmark ends. Made as a static in main, so that exit() removes it.
class ScratchDataHome {
public:
    ScratchDataHome()
    {
        std::string name = (std::filesystem::temp_directory_path() / "korvestan-bench-data-XXXXXX").string();
        if (!::mkdtemp(name.data()) || ::setenv("XDG_DATA_HOME", name.c_str(), 1) != 0) {
            std::perror("a scratch data folder");
            std::exit(1);
        }
        folder_ = name;
    }
    ScratchDataHome(const ScratchDataHome&) = delete;
    ScratchDataHome& operator=(const ScratchDataHome&) = delete;
    ~ScratchDataHome()
    {
        // Only by the process that made it, not by a child forked from it that returns.
        std::error_code ignored;
        if (::getpid() == owner_) std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
    pid_t owner_ = ::getpid();
};
