// The listing module.
