#include <cstdio>

int main()
{
    std::printf("Glintrove viewer %s\n", ROVEL_VERSION);
    return 0;
}
