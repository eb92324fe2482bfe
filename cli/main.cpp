#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velbrook-cli %s\n", VELBROOK_VERSION);
    return 0;
  }
  std::printf("Usage: velbrook-cli [OPTIONS] SOURCE TARGET\n");
  return argc > 1 ? 2 : 0;
}
