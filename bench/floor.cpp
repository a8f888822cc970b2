// The cost floor of a listing: floor SOURCE LISTING OUT
// Reads SOURCE in 512-byte blocks, one read(2) per block, and writes the
// bytes of LISTING (the printer stream srcpage made of SOURCE) to OUT one
// write(2) per byte, keeping pace with the reading. No logic, no buffering:
// what is left is the system calls any unbuffered lister must make.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor SOURCE LISTING OUT\n");
    return 2;
  }
  const int source = open(argv[1], O_RDONLY);
  const int listingFile = open(argv[2], O_RDONLY);
  struct stat sourceInfo {};
  struct stat listingInfo {};
  if (source < 0 || listingFile < 0 || fstat(source, &sourceInfo) != 0 ||
      fstat(listingFile, &listingInfo) != 0) {
    std::perror("floor");
    return 1;
  }
  std::vector<unsigned char> listing(static_cast<std::size_t>(listingInfo.st_size));
  for (std::size_t got = 0; got < listing.size();) {
    const ssize_t n = read(listingFile, listing.data() + got, listing.size() - got);
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  close(listingFile);

  const int out = open(argv[3], O_WRONLY);
  if (out < 0) {
    std::perror(argv[3]);
    return 1;
  }
  const double bytesPerSourceByte =
      sourceInfo.st_size > 0 ? static_cast<double>(listing.size()) / sourceInfo.st_size : 0;
  unsigned char block[512];
  std::size_t consumed = 0;
  std::size_t sent = 0;
  for (;;) {
    const ssize_t n = read(source, block, sizeof block);
    if (n < 0) return 1;
    consumed += static_cast<std::size_t>(n);
    const auto due =
        n == 0 ? listing.size()
               : static_cast<std::size_t>(static_cast<double>(consumed) * bytesPerSourceByte);
    for (; sent < due && sent < listing.size(); ++sent) {
      if (write(out, &listing[sent], 1) != 1) return 1;
    }
    if (n == 0) break;
  }
  close(source);
  return close(out) == 0 ? 0 : 1;
}
