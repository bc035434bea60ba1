// A program that does nothing: its file carries the generated version data that the
// version-data tests read.
int main()
{
  return 0;
}
