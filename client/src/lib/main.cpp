/*
 * Runs the application until its window closes, then exits with status 0.
 */
#include "lib/entry.h"

int main() {
  tamri::run();
  return 0;
}
