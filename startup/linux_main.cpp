/*
 * Linux entry point: hands argc and argv to the Linux updater and returns its exit status.
 */
#include "startup/linux_updater.h"

int main(int argc, char** argv) {
    return Corvel::runUpdater(argc, argv);
}
