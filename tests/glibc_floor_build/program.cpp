// A program of the floor's build test: what the release program uses (a
// stat, a string, an exception), and in each case one thing more.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  struct stat status;
  int result = stat(std::string(argv[0]).c_str(), &status);
  try {
    if (argc > 5) throw std::runtime_error("many");
  } catch (const std::exception&) {
    result = 2;
  }
#if defined(CASE_closefrom)
  closefrom(3);
#elif defined(CASE_thread)
  std::thread([&] { ++result; }).join();
  --result;
#elif defined(CASE_library)
  volatile double x = argc;
  result += static_cast<int>(std::cos(x - x)) - 1;
#endif
  std::printf("%d\n", result);
  return result;
}
