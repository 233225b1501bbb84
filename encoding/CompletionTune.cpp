#include "encoding/CompletionTune.h"

#include "platform/Sound.h"

void PlayCompletionTune()
{
    DosBeep(1100, 500);
    DosBeep(2400, 200);
    DosBeep(1000, 500);
    DosBeep(2500, 200);
}
