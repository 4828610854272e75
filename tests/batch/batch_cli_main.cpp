// The batch entry point exactly as main() calls it, without the window around it.
#include "batch/batch_main.h"

int main(int argc, char** argv) {
    return RunBatch(argc, argv);
}
