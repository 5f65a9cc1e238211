/*
 * Hands the arguments to UpdaterMain and returns its result as exit status.
 */
#include "update/UpdaterMain.h"

int main(int argc, char** argv) { return UpdaterMain(argc, argv); }
