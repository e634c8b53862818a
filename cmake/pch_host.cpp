// The library the libraries' precompiled header is made for; it holds no
// code of its own.
