/* A tiny Windows program whose only purpose is to carry resources for the PE writer's tests. */
int TinyPlayerEntry(void) { return 0; }
