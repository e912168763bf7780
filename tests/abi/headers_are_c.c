/* The exported headers compile as C11, with their layout checks, for hosts written in C. */
#include "ispctl/ispctl.h"

static int (*const lifecycle[])(void) = {QV_ISP_Init, QV_ISP_Exit, QV_SyncImageParam};

int ispctl_header_check(void) {
    ImageConfig config = {0};
    IspDev dev = {0};
    return (int)(sizeof config + sizeof dev + sizeof lifecycle) + g_isp_format;
}
