// The SDK header asks for the mixed-case name; MinGW ships it in lower case.
#include <eventtoken.h>
