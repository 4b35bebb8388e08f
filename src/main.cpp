#include <cstdio>

int main() {
  std::fputs("Quillmarsh: the window is not built yet; the core and its tests are.\n", stderr);
  return 0;
}
