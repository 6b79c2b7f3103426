// Speeds without a Bnnn constant go through the kernel's termios2 interface.
// Its header clashes with <termios.h>, so this file stands alone.

#include <cerrno>

#if defined(__linux__)
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace mero {

bool SetCustomSpeed(int fd, int bitsPerSecond)
{
#if defined(__linux__) && defined(BOTHER)
    struct termios2 tio
    {
    };
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    tio.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    return ioctl(fd, TCSETS2, &tio) == 0;
#else
    (void)fd;
    (void)bitsPerSecond;
    errno = EINVAL;
    return false;
#endif
}

} // namespace mero
