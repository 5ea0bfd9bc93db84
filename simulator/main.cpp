#include <iostream>

int main() {
    std::cerr << "terminal-simulator: not built yet\n";
    return 1;
}
