#pragma once

#include <QString>

namespace quorla {

class Mywindow;

// Tests the stored FFmpeg and FFprobe at construction and offers to install them.
class FindFFmpeg {
public:
    explicit FindFFmpeg(Mywindow* main);

private:
    Mywindow* _main;
};

} // namespace quorla
