#include "provisioning/findffmpeg.h"

namespace quorla {

FindFFmpeg::FindFFmpeg(Mywindow* main) : _main(main) {}

} // namespace quorla
