// Preloaded into a copy of xtrlock for the locked-screen tests: the test session's user has no
// password, and xtrlock refuses to lock without one. The shadow lookup answers with a hash that
// no typed password matches, so the copy locks as xtrlock does for any user.
#include <shadow.h>

extern "C" struct spwd* getspnam(const char* name) {
    static char hash[] = "$6$tavrentest$"
                         "nothingtypedmatchesthisnothingtypedmatchesthisnothingtypedmatch";
    static struct spwd entry {};
    entry.sp_namp = const_cast<char*>(name);
    entry.sp_pwdp = hash;
    return &entry;
}
