// Defines a single global integer, set to zero, and nothing else.
int provisioning_placeholder_install = 0;
