/* SPDX-License-Identifier: GPL-3.0-or-later */
/* l3enc's reading of libmp3lame's state, compiled against headers of the test's choosing: the
   library's own, or ones whose layout or version is not the library's. */
#include "tools/l3enc/LameState.c"
