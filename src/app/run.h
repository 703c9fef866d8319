#pragma once

namespace app {

// The whole program: options, loggers, configuration, counters, collection runs.
int main(int argc, char** argv);

}  // namespace app
