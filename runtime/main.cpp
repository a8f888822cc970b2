// Placeholder entry point until the program's life is built.
int main() { return 0; }
