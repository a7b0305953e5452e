#include <cstdio>

// The application shell is not there yet: the program only says so and ends.
int main() {
    std::fputs("kesto " KESTO_VERSION ": the data core is built; the windows come with the application shell.\n", stderr);
    return 0;
}
