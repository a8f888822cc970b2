// Helpers shared by the tests live beside this file.
