// Script-side containers and raw arrays.

%template(PairRealReal) std::pair<t_real, t_real>;
%template(PairBoolString) std::pair<bool, std::string>;
%template(ArrayReal4) std::array<t_real, 4>;
%template(VectorPairRealReal) std::vector<std::pair<t_real, t_real>>;
%template(VectorArrayReal4) std::vector<std::array<t_real, 4>>;

%include "bindings/mem_manager.h"
