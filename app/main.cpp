/*
 * Program entry: passes the arguments to runProcess and returns its exit code.
 */
#include "app/ProcessEntry.h"

int main(int argc, char** argv) { return kvel::runProcess(argc, argv); }
