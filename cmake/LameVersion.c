/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Prints the version of the libmp3lame it is linked with, as configure compares it. */
#include <lame/lame.h>
#include <stdio.h>

int main(void)
{
    return puts(get_lame_short_version()) < 0;
}
