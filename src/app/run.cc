#include "app/run.h"

namespace app {

int main(int, char**) { return 0; }

}  // namespace app
