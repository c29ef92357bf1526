// mingw-w64 ships this header in lower case; WebView2.h asks for this spelling.
#include <eventtoken.h>
