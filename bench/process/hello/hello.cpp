// The start-up the programs' is measured against: a C++ hello world, built as they are.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
