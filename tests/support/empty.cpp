// Keeps kestrune_testing a valid library before any fake or helper exists.
