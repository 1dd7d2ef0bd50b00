// A file of the test's own, opened through the platform layer as the
// program opens its output file, and read back whole.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"

struct ScratchFile {
    std::string name;
    platform::Handle handle = 0;

    explicit ScratchFile(const std::string &stem) : name(stem + ".scratch")
    {
        if (platform::CreateOutput(name, false, false, handle) != 0)
            handle = -1;
    }
    ~ScratchFile()
    {
        if (handle != -1)
            platform::Close(handle);
        std::remove(name.c_str());
    }
    std::string Contents() const
    {
        std::ifstream f(name, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
};
