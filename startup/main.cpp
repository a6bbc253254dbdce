/*
 * Entry point that hands its arguments to Corvel::runUpdater and returns its status.
 */
#include "startup/updater.h"

int main(int argc, char** argv) {
    return Corvel::runUpdater(argc, argv);
}
