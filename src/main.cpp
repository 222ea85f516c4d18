/*
 * Hands the command line to run and then exits with 0.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  voxquill_lib::app::run(argc, argv);
}
