/*
 * Passes the start routine a factory, so MainThread is not built beforehand.
 */
#include <memory>

#include "app/shell/main_thread.h"
#include "app/startup/start_routine.h"

int main(int argc, char** argv) {
    return RunStartRoutine(argc, argv, [] { return std::make_unique<MainThread>(); });
}
